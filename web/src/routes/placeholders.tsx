// Route pages whose content is still to come; each shows its title in the shared frame.
import { Placeholder } from "./PageFrame";

export const ProfilePage = () => <Placeholder title="Profile Settings" />;
export const HelpPage = () => <Placeholder title="Help & Support" />;
export const AuthExampleSimplePage = () => <Placeholder title="Authentication example" />;
export const TestAzurePage = () => <Placeholder title="Azure connection test" />;
export const TestVariantBPage = () => <Placeholder title="Variant B test" />;
